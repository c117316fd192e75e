# Warning flags shared by every target of ours.
add_library(orbelane_warnings INTERFACE)
target_compile_options(orbelane_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align -Wnull-dereference
  $<$<BOOL:${ORBELANE_WERROR}>:-Werror>)

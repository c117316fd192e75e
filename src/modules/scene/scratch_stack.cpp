/*
 * Carves buffers out of one caller-owned block by moving a pointer, and records each size so that
 * a pop can move it back by the same amount. stack_init must come before any push; top and left
 * change together, so top + left stays at the block's end.
 */
#include "modules/scene/scratch_stack.h"

#include <algorithm>
#include <new>

void stack_init(scratch_stack* stack, std::byte* base, scratch_size request) {
    stack->top = base;
    stack->left = request.bytes;
    stack->pushed = 0;
    try {
        // A negative count gives an empty table, and the negative capacity then refuses every
        // push.
        stack->sizes.assign(static_cast<std::size_t>(std::max(request.items, 0)), 0);
        stack->capacity = request.items;
    } catch (const std::bad_alloc&) {
        stack->sizes.clear();
        stack->capacity = 0;
    }
}

void stack_free(scratch_stack* stack) {
    if (!stack) return;
    std::vector<std::uint64_t>().swap(stack->sizes);
    *stack = scratch_stack{};
}

std::byte* stack_top(const scratch_stack* stack) {
    return stack ? stack->top : nullptr;
}

std::byte* stack_push(scratch_stack* stack, std::uint64_t bytes) {
    // With a capacity of 3, pushes succeed at pushed 0 and 1; the third finds 2 + 1 >= 3 and gets
    // null.
    if (!stack || bytes > stack->left || stack->pushed + 1 >= stack->capacity) return nullptr;
    std::byte* buffer = stack->top;
    stack->sizes[static_cast<std::size_t>(stack->pushed++)] = bytes;
    stack->top += bytes;
    stack->left -= bytes;
    return buffer;
}

void stack_pop(scratch_stack* stack) {
    if (!stack || stack->pushed <= 0) return;
    const std::uint64_t bytes = stack->sizes[static_cast<std::size_t>(--stack->pushed)];
    stack->top -= bytes;
    stack->left += bytes;
}

int stack_is_empty(const scratch_stack* stack) {
    return (!stack || !stack->top || stack->sizes.empty() || stack->pushed == 0) ? 1 : 0;
}

// {4096, 3} and {1024, 6} give {4096, 6}: enough for either stage alone, not for one nested in the
// other.
void stack_size_max(scratch_size* a, const scratch_size* b) {
    a->bytes = std::max(a->bytes, b->bytes);
    a->items = std::max(a->items, b->items);
}

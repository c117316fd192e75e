#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The work memory of the parametric upmixer's analysis and synthesis: a last-in-first-out allocator over one
// 32-byte aligned block that the owner allocates in its rebuild, so that frames allocate nothing. A stage
// pushes its buffers in a fixed order and pops them in reverse, leaving the stack empty between bands.

/// What a stage asks of the stack: the bytes of its deepest nesting of buffers (each rounded up to 32 bytes)
/// and one more item than the most buffers it keeps pushed at once.
struct scratch_size {
    std::uint64_t bytes = 0;
    int items = 0;
};

/// Points into a block that belongs to the caller; owns only its table of pushed sizes.
struct scratch_stack {
    std::byte* top = nullptr;
    std::uint64_t left = 0;
    std::vector<std::uint64_t> sizes;
    int capacity = 0;
    int pushed = 0;
};

/// top := base (32-byte aligned, at least request.bytes long), capacity := request.items. [set-up] Allocates
/// the size table; when that fails the capacity is 0 and every push fails.
void stack_init(scratch_stack* stack, std::byte* base, scratch_size request);
/// Frees the size table and zeroes the record; the block stays with its owner.
void stack_free(scratch_stack* stack);
/// The next free byte; null for a null stack.
std::byte* stack_top(const scratch_stack* stack);
/// Hands out `bytes` (a multiple of 32 keeps later buffers aligned) and advances past them. Null, with
/// nothing changed, for a null stack, when fewer bytes are left, or when pushed + 1 would reach the capacity.
std::byte* stack_push(scratch_stack* stack, std::uint64_t bytes);
/// Undoes the last push; nothing when nothing is pushed.
void stack_pop(scratch_stack* stack);
/// 1 when nothing is pushed (or the stack, its block or its table is missing), else 0.
int stack_is_empty(const scratch_stack* stack);
/// a := the field-wise maximum of a and b.
void stack_size_max(scratch_size* a, const scratch_size* b);

/// Pushes count elements of T, rounded up to 32 bytes.
template <typename T>
T* stack_push_array(scratch_stack* stack, std::size_t count) {
    const std::uint64_t bytes = (count * sizeof(T) + 31u) & ~std::uint64_t{31};
    return reinterpret_cast<T*>(stack_push(stack, bytes));
}

/// A band's buffers, pushed and popped in strict reverse order. A failed push, or a pop after which the top
/// is not the buffer just popped, marks the band failed; the destructor unwinds everything pushed since the
/// band began.
class BandScratch {
public:
    explicit BandScratch(scratch_stack* stack) : stack_(stack), depth_(stack ? stack->pushed : 0) {}
    ~BandScratch() {
        while (stack_ && stack_->pushed > depth_) stack_pop(stack_);
    }
    BandScratch(const BandScratch&) = delete;
    BandScratch& operator=(const BandScratch&) = delete;

    template <typename T>
    T* push(std::size_t bytes) {
        std::byte* p = ok_ ? stack_push(stack_, bytes) : nullptr;
        if (!p) ok_ = false;
        return reinterpret_cast<T*>(p);
    }
    void pop(const void* buffer) {
        if (!ok_) return;
        stack_pop(stack_);
        if (stack_top(stack_) != buffer) ok_ = false;
    }
    bool ok() const { return ok_; }

private:
    scratch_stack* stack_;
    int depth_;
    bool ok_ = true;
};

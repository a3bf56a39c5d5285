#pragma once
// Owning handle of a counted array in the SDK layout (see TagEditorLibConsts.h): the
// host allocates the TTagInfo and TTagFieldList arrays it hands to plug-ins and frees
// them through this handle.
#include <TagEditorLibConsts.h>

#include <utility>

namespace sorv {

template <typename T>
class CountedArray {
public:
    CountedArray() = default;
    explicit CountedArray(int32_t count) : first_(AllocCountedArray<T>(count)) {}
    ~CountedArray() { FreeCountedArray(first_); }
    CountedArray(CountedArray&& other) noexcept : first_(std::exchange(other.first_, nullptr)) {}
    CountedArray& operator=(CountedArray&& other) noexcept {
        if (this != &other) {
            FreeCountedArray(first_);
            first_ = std::exchange(other.first_, nullptr);
        }
        return *this;
    }
    CountedArray(const CountedArray&) = delete;
    CountedArray& operator=(const CountedArray&) = delete;

    // Address of element 0, or null when empty. `&variable()` is what plug-ins receive.
    T* data() const { return first_; }
    // The variable holding the address of element 0 (the "address of a TTagInfo variable").
    T** variable() { return &first_; }
    int32_t size() const { return CountedArrayLength(first_); }
    bool empty() const { return size() == 0; }
    T& operator[](int32_t i) const { return first_[i]; }
    T* begin() const { return first_; }
    T* end() const { return first_ ? first_ + size() : nullptr; }

    // Cuts the array to `count` elements; 0 or less frees it (an empty array is null).
    void Truncate(int32_t count) {
        if (count <= 0) {
            Reset();
        } else {
            TruncateCountedArray(first_, count);
        }
    }
    void Reset() {
        FreeCountedArray(first_);
        first_ = nullptr;
    }

private:
    T* first_ = nullptr;
};

using TagInfoArray = CountedArray<TTagInfoRec>;
using TagFieldArray = CountedArray<TTagFieldRec>;

}  // namespace sorv

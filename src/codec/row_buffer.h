// A scratch row for the codecs, from the standard allocator, never throwing.
#pragma once

#include <cstddef>
#include <cstdlib>

class RowBuffer {
public:
    explicit RowBuffer(std::size_t size) : p_(static_cast<unsigned char *>(std::malloc(size ? size : 1))) {}
    ~RowBuffer() { std::free(p_); }
    RowBuffer(const RowBuffer &) = delete;
    RowBuffer &operator=(const RowBuffer &) = delete;
    explicit operator bool() const { return p_ != nullptr; }
    unsigned char *get() const { return p_; }

private:
    unsigned char *p_;
};

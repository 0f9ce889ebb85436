// A scratch block for the codecs from the allocation slot (so that a host's
// cap holds for it too), never throwing.
#pragma once

#include "core/core.h"

#include <cstddef>

class RowBuffer {
public:
    explicit RowBuffer(std::size_t size) : p_(static_cast<unsigned char *>(nz_slot_malloc(size ? size : 1))) {}
    ~RowBuffer()
    {
        if (p_) nz_slot_free(p_);
    }
    RowBuffer(const RowBuffer &) = delete;
    RowBuffer &operator=(const RowBuffer &) = delete;
    explicit operator bool() const { return p_ != nullptr; }
    unsigned char *get() const { return p_; }

private:
    unsigned char *p_;
};

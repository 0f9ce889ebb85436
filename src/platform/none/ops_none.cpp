// A build without any display or sound layer.
#include "platform/none/none.h"

const nzp::Ops &nzp::ops() { return nz_none_ops(); }

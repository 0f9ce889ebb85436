// The platform of a system without display or sound: every operation refuses.
#pragma once

#include "platform/platform.h"

const nzp::Ops &nz_none_ops();

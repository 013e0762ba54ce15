#pragma once

// The wire enumerations now live in the helper contract.
#include "QuillmoorCore/PrivilegedHelper.h"

#pragma once
// A row with a segmented control of the titles; nothing of its own.
#include "core/SKMultiValueSetting.h"

class SKSegmentedRowSetting : public SKMultiValueSetting {};

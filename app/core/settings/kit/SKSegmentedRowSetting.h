#pragma once
// A row with a segmented control of the titles; nothing of its own.
#include "core/settings/kit/SKMultiValueSetting.h"

class SKSegmentedSpecifierSetting : public SKMultiValueSetting {};

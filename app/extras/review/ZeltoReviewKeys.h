#pragma once
// The rating prompt's user-defaults keys (the shell writes the update mark too).
inline constexpr const char* ZeltoReviewSettingsKey = "ZeltoReviewSettingsKey";
inline constexpr const char* ZeltoReviewModeKey = "ZeltoReviewModeKey";
inline constexpr const char* ZeltoReviewIntervalKey = "ZeltoReviewIntervalKey";
inline constexpr const char* ZeltoReviewDateKey = "ZeltoReviewDateKey";
inline constexpr const char* ZeltoReviewShownKey = "ZeltoReviewShownKey";
inline constexpr const char* ZeltoReviewShownForVersionKey = "ZeltoReviewShownForVersionKey";
inline constexpr const char* ZeltoReviewFirstShownForVersionKey = "ZeltoReviewFirstShownForVersionKey";
inline constexpr const char* ZeltoReviewFirstLaunchDateKey = "ZeltoReviewFirstLaunchDateKey";
inline constexpr const char* ZeltoReviewLaunchCounterKey = "ZeltoReviewLaunchCounterKey";
inline constexpr const char* ZeltoReviewAlwaysUpdateKey = "ZeltoReviewAlwaysUpdateKey";

#pragma once
// Names that the shell and the media library post or keep and that lower subsystems
// observe or write too; they live here, below all of them, so each is spelled once.

// Posted with the user name when the role changes.
inline constexpr const char* APP_LOGIN_NOTIFICATION = "APP_LOGIN_NOTIFICATION";
// Posted when the application enters the background; no object.
inline constexpr const char* didEnterBackgroundNotification = "didEnterBackgroundNotification";
// Posted 2.5 s after a file came from another application; user info {"filePath": path}.
inline constexpr const char* handleFileOpenInNotification = "handleFileOpenIn";
// Posted when the application terminates; no object.
inline constexpr const char* brsSaveCurrentPageNotification = "brsSaveCurrentPageNotification";
// Asks the file lists to read their folders again.
inline constexpr const char* FILEMANAGER_FORCE_RELOAD_ITEMS = "FILEMANAGER_FORCE_RELOAD_ITEMS";
// The tab bar's selected tab (user default) and the request to load the home page.
inline constexpr const char* TABBAR_SELECTED_INDEX = "TABBAR_SELECTED_INDEX";
inline constexpr const char* loadHomePageFromInfo = "loadHomePageFromInfo";
inline constexpr const char* tabBarDidRotateNotification = "tabBarDidRotateNotification";
// The media library gave up a music-library import.
inline constexpr const char* ZeltoMediaEngineDidCancelIPodUpdate = "ZeltoMediaEngineDidCancelIPodUpdate";

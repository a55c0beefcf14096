#pragma once
// The navigation controllers that make the library's screens tabs: each makes
// its own root screen, whatever root it is given, and titles its tab.
#include "uikit/NavigationController.h"

class ZeltoMediaPlaylistsViewControllerForTabBar : public ui::NavigationController {
public:
    ZeltoMediaPlaylistsViewControllerForTabBar();
    explicit ZeltoMediaPlaylistsViewControllerForTabBar(const ns::Ref<ui::ViewController>& root);
    ~ZeltoMediaPlaylistsViewControllerForTabBar() override;
    // The Playlists tab roots alive.
    static unsigned instancesCount();
    void localizeTab();
    // The root screen, titled; the controller is made around it.
    static ns::Ref<ui::ViewController> setup_ZeltoMediaPlaylistsViewControllerForTabBar();
};

class ZeltoMediaSongsListViewControllerForTabBar : public ui::NavigationController {
public:
    ZeltoMediaSongsListViewControllerForTabBar();
    explicit ZeltoMediaSongsListViewControllerForTabBar(const ns::Ref<ui::ViewController>& root);
    void localizeTab();
    // The root screen, titled; the controller is made around it.
    static ns::Ref<ui::ViewController> setup_ZeltoMediaSongsListViewControllerForTabBar();
};

class ZeltoMediaVideosListViewControllerForTabBar : public ui::NavigationController {
public:
    ZeltoMediaVideosListViewControllerForTabBar();
    explicit ZeltoMediaVideosListViewControllerForTabBar(const ns::Ref<ui::ViewController>& root);
    void localizeTab();
    // The root screen, titled; the controller is made around it.
    static ns::Ref<ui::ViewController> setup_ZeltoMediaVideosListViewControllerForTabBar();
};

class ZeltoMediaAlbumsListViewControllerForTabBar : public ui::NavigationController {
public:
    ZeltoMediaAlbumsListViewControllerForTabBar();
    explicit ZeltoMediaAlbumsListViewControllerForTabBar(const ns::Ref<ui::ViewController>& root);
    void localizeTab();
    // The root screen, titled; the controller is made around it.
    static ns::Ref<ui::ViewController> setup_ZeltoMediaAlbumsListViewControllerForTabBar();
};

class ZeltoMediaArtistsListViewControllerForTabBar : public ui::NavigationController {
public:
    ZeltoMediaArtistsListViewControllerForTabBar();
    explicit ZeltoMediaArtistsListViewControllerForTabBar(const ns::Ref<ui::ViewController>& root);
    void localizeTab();
    // The root screen, titled; the controller is made around it.
    static ns::Ref<ui::ViewController> setup_ZeltoMediaArtistsListViewControllerForTabBar();
};

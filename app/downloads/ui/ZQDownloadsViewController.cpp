#include "downloads/ui/ZQDownloadsViewController.h"

#include "downloads/logic/BPDownloadServices.h"

void ZQDownloadsViewController::nowPlayingButtonClick(ns::Object*) {
    BPDownloadServices::shared()->showPlayerFrom(self<ui::ViewController>());
}

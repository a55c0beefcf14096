#pragma once
// The product's Downloads screen: the list with the player screen's action.
#include "downloads/ui/BPDownloadsViewController.h"

class ZQDownloadsViewController : public BPDownloadsViewController {
public:
    void viewDidLoad() override { BPDownloadsViewController::viewDidLoad(); }
    void nowPlayingButtonClick(ns::Object* sender);
};

#include "libraryui/ZeltoMediaAddToPlaylistViewController.h"

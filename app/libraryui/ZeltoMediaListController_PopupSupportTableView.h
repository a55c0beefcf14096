#pragma once
// The table of the library lists and the playlist content screen: the long-press
// balloon over a row that follows the finger, with the automatic scrolling at
// the edges, as the hint table does it; the texts come from the popup delegate.
#include "core/widgets/ZQHintTableView.h"

// zeltoMediaListControllerPopupTableView:needsPopupForCellAtIndexPath: and
// ...:fillTitle:andSubtitle:atIndexPath: are the hint table's two messages.
using ZeltoMediaListController_PopupSupportTableViewDelegate = ZQHintTableViewDelegate;

class ZeltoMediaListController_PopupSupportTableView : public ZQHintTableView {
public:
    using ZQHintTableView::ZQHintTableView;
};

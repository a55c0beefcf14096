#pragma once
// One row of the Downloads list: the download's name, sizes and remaining time,
// speed, destination folder and a play/pause button, over a progress bar that
// grows across the row. The cell is its download's delegate and follows it live.
#include <cstdint>
#include <string>

#include "downloads/logic/BPDownloadStatus.h"
#include "uikit/Button.h"
#include "uikit/ImageView.h"
#include "uikit/Label.h"
#include "uikit/ProgressView.h"
#include "uikit/TableViewCell.h"

class BPDownloadCell : public ui::TableViewCell, public BPDownloadDelegate {
public:
    static constexpr const char* kReuseIdentifier = "downloadcell";
    static constexpr ui::Float kHeight = 60;

    // The cell as the interface file lays it out, then awakeFromNib.
    static ns::Ref<BPDownloadCell> cellFromNib();
    BPDownloadCell();

    void awakeFromNib();
    void updateUI();
    void updateProgress();
    void setProgress(float progress);
    void updateLabelsFrames();
    void layoutSubviews() override;
    // "(N/A)" for 0 or not a number; "mm:ss" below an hour, else "h...:mm:ss".
    static std::string formatInterval(double seconds);

    void downloadStatusChanged(BPDownload& download) override;
    void downloadRecvData(BPDownload& download) override;
    void downloadWillDestroy(BPDownload& download);
    void buttonPressed(ns::Object* sender);

    BPDownload* download() const { return download_.lock().get(); }
    void setDownload(const ns::Ref<BPDownload>& d) { download_ = d; }

    const ns::Ref<ui::Label>& nameLabel() const { return nameLabel_; }
    const ns::Ref<ui::ProgressView>& progressView() const { return progressView_; }
    const ns::Ref<ui::Label>& currSizeLabel() const { return currSizeLabel_; }
    const ns::Ref<ui::Button>& button() const { return button_; }
    const ns::Ref<ui::Label>& speedLabel() const { return speedLabel_; }
    const ns::Ref<ui::Label>& folderLabel() const { return folderLabel_; }
    const ns::Ref<ui::Label>& finishedFolderLabel() const { return finishedFolderLabel_; }
    const ns::Ref<ui::ImageView>& progressImageView() const { return progressImageView_; }
    float progress() const { return progress_; }
    float remains() const { return remains_; }
    // The image the button shows ("downloads/play", ...; "" when hidden).
    const std::string& buttonImageName() const { return buttonImageName_; }

private:
    void setButtonImage(const std::string& name);
    std::string folderText() const;

    ns::Weak<BPDownload> download_;
    ns::Ref<ui::Label> nameLabel_;
    ns::Ref<ui::ProgressView> progressView_;
    ns::Ref<ui::Label> currSizeLabel_;
    ns::Ref<ui::Button> button_;
    ns::Ref<ui::Label> speedLabel_;
    std::int32_t tick_counter_ = 0;
    float remains_ = -1;
    float progress_ = 0;
    ns::Ref<ui::ImageView> progressImageView_;
    ns::Ref<ui::Label> folderLabel_;
    ns::Ref<ui::Label> finishedFolderLabel_;
    std::string buttonImageName_;
};

#include "downloads/ui/BPDownloadCell.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "downloads/logic/BPDownloadServices.h"
#include "downloads/logic/BPMultipleDownload.h"
#include "foundation/Localized.h"
#include "foundation/PathUtilities.h"
#include "uikit/Font.h"
#include "uikit/Image.h"

namespace {

std::string tr(const char* key) { return ns::localized(key, "BPDownloading"); }

// "%@" in a localized format, replaced once.
std::string format1(const std::string& fmt, const std::string& a) {
    auto pos = fmt.find("%@");
    return pos == std::string::npos ? fmt : fmt.substr(0, pos) + a + fmt.substr(pos + 2);
}

std::string mb(std::int64_t bytes) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f", double(bytes) / 1048576.0);
    return buf;
}

constexpr ui::Float kRightMargin = 15;

} // namespace

BPDownloadCell::BPDownloadCell() : ui::TableViewCell(ui::Rect(0, 0, 320, kHeight), kReuseIdentifier) {
    auto content = contentView();
    nameLabel_ = ns::make<ui::Label>(ui::Rect(50, 4, 262, 22));
    currSizeLabel_ = ns::make<ui::Label>(ui::Rect(50, 30, 150, 16));
    folderLabel_ = ns::make<ui::Label>(ui::Rect(205, 30, 60, 16));
    finishedFolderLabel_ = ns::make<ui::Label>(ui::Rect(50, 30, 262, 16));
    speedLabel_ = ns::make<ui::Label>(ui::Rect(260, 30, 56, 16));
    speedLabel_->setTextAlignment(ui::TextAlignment::Right);
    progressView_ = ns::make<ui::ProgressView>(ui::ProgressViewStyle::Bar);
    progressView_->setFrame(ui::Rect(50, 50, 262, 4));
    progressView_->setHidden(true);
    button_ = ns::make<ui::Button>(ui::Rect(5, 10, 40, 40));
    for (auto& v : std::vector<ns::Ref<ui::View>>{nameLabel_, currSizeLabel_, folderLabel_, finishedFolderLabel_,
                                                   speedLabel_, progressView_, button_})
        content->addSubview(v);
}

ns::Ref<BPDownloadCell> BPDownloadCell::cellFromNib() {
    auto cell = ns::make<BPDownloadCell>();
    ns::Weak<BPDownloadCell> weak = cell;
    cell->button_->addTarget(
        cell,
        [weak](ns::Object* sender) {
            if (auto c = weak.lock()) c->buttonPressed(sender);
        },
        ui::ControlEventTouchUpInside, "buttonPressed:");
    cell->awakeFromNib();
    return cell;
}

void BPDownloadCell::awakeFromNib() {
    remains_ = -1;
    progressImageView_ = ns::make<ui::ImageView>(ui::Image::imageNamed("downloads/progress"));
    progressImageView_->setFrame(ui::Rect(0, 0, 0, bounds().height()));
    insertSubviewBelowSubview(progressImageView_, contentView());
    if (BPDownloadServices::shared()->isIOS7AndLater()) {
        nameLabel_->setFont(ui::Font::systemFontOfSize(16));
        for (auto& l : {currSizeLabel_, speedLabel_, folderLabel_, finishedFolderLabel_})
            l->setFont(ui::Font::systemFontOfSize(11));
    }
}

void BPDownloadCell::setButtonImage(const std::string& name) {
    buttonImageName_ = name;
    button_->setHidden(name.empty());
    if (!name.empty()) button_->setImage(ui::Image::imageNamed(name));
    // What a person (and ui::testing) finds the button by.
    std::string label = name == "downloads/play" ? "Play" : name == "downloads/pause" ? "Pause" : "Problem";
    button_->setAccessibilityLabel(name.empty() ? "" : label);
}

std::string BPDownloadCell::folderText() const {
    auto d = download_.lock();
    std::string last = d && d->saveDirectory() ? ns::strings::lastPathComponent(*d->saveDirectory()) : "";
    if (last == "Documents") last = tr("Files");
    return tr("Folder") + ": " + last;
}

void BPDownloadCell::updateUI() {
    auto d = download_.lock();
    if (!d) return;
    std::string folder = folderText();
    folderLabel_->setText(folder);
    finishedFolderLabel_->setText(folder);
    textLabel()->setText("");
    auto show = [&](bool name, bool sizes, bool speed, bool unfinishedFolder) {
        nameLabel_->setHidden(!name);
        currSizeLabel_->setHidden(!sizes);
        progressImageView_->setHidden(!sizes);
        speedLabel_->setHidden(!speed);
        folderLabel_->setHidden(!unfinishedFolder);
        finishedFolderLabel_->setHidden(unfinishedFolder);
    };
    switch (d->status()) {
    case BPDownloadStatusWaiting:
        nameLabel_->setText(format1(tr("%@ (waiting)"), d->fileName()));
        show(true, true, false, true);
        setProgress(0);
        currSizeLabel_->setText("(N/A)");
        setButtonImage("downloads/play");
        break;
    case BPDownloadStatusActive:
        nameLabel_->setText(d->fileName());
        show(true, true, true, true);
        updateProgress();
        setButtonImage("downloads/pause");
        break;
    case BPDownloadStatusStopped:
        nameLabel_->setText(d->fileName());
        show(true, true, false, true);
        updateProgress();
        setButtonImage("downloads/play");
        break;
    case BPDownloadStatusError:
        nameLabel_->setText(d->fileName());
        show(true, true, false, true);
        updateProgress();
        setButtonImage("downloads/problem");
        break;
    case BPDownloadStatusFinished:
        nameLabel_->setText(d->fileName());
        show(true, false, false, false);
        setButtonImage("");
        break;
    default:
        show(false, false, false, false);
        textLabel()->setText("--");
        setButtonImage("");
        break;
    }
    setNeedsLayout();
}

std::string BPDownloadCell::formatInterval(double seconds) {
    if (seconds == 0 || std::isnan(seconds) || seconds < 0) return "(N/A)";
    unsigned long s = (unsigned long)(seconds);
    char buf[64];
    if (s < 3600)
        std::snprintf(buf, sizeof buf, "%02lu:%02lu", (s / 60) % 60, s % 60);
    else
        std::snprintf(buf, sizeof buf, "%02lu:%02lu:%02lu", s / 3600, (s / 60) % 60, s % 60);
    return buf;
}

void BPDownloadCell::updateProgress() {
    auto d = download_.lock();
    // A waiting download shows no sizes yet, a finished one none at all.
    if (!d || d->status() == BPDownloadStatusWaiting || d->status() == BPDownloadStatusFinished) return;
    std::int64_t D = d->downloadedSize(), S = d->fileSize();
    // Only a running download has a time left; a paused one starts measuring anew.
    const bool running = d->status() == BPDownloadStatusActive;
    if (!running) {
        remains_ = -1;
        tick_counter_ = 0;
    }
    if (S < 0) {
        setProgress(0);
        currSizeLabel_->setText("(" + mb(D) + "/? MB/ ET: (N/A))");
    } else {
        setProgress(S > 0 ? float(double(D) / double(S)) : 0.f);
        if (running && d->speed() != 0) {
            if (tick_counter_ == 0) {
                remains_ = float(double(S - D) / 1024.0 / double(d->speed()));
                tick_counter_ = 20;
            } else {
                tick_counter_ -= 1;
            }
        }
        if (remains_ < 0)
            currSizeLabel_->setText("(" + mb(D) + "/" + mb(S) + " MB/ ET: (N/A))");
        else
            currSizeLabel_->setText("(" + mb(D) + "/" + mb(S) + " MB/ ET: " + formatInterval(remains_) + ")");
    }
    std::string speed = tr("%u kB/s");
    auto at = speed.find("%u");
    if (at != std::string::npos) speed.replace(at, 2, std::to_string(d->speed()));
    speedLabel_->setText(speed);
}

void BPDownloadCell::setProgress(float progress) {
    progress_ = progress;
    ui::Float width = bounds().width(), height = bounds().height();
    ui::Float barWidth = width * progress;
    if (auto d = download_.lock()) {
        if (auto multi = dynamic_cast<BPMultipleDownload*>(d.get())) {
            std::size_t n = multi->downloads().size();
            if (n == 0) {
                barWidth = 0;
            } else {
                ui::Float slot = width / ui::Float(n);
                barWidth = slot * ui::Float(multi->index()) + slot * progress;
            }
        }
    }
    if (progressImageView_) progressImageView_->setFrame(ui::Rect(0, 0, barWidth, height));
}

void BPDownloadCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    updateProgress();
    if (BPDownloadServices::shared()->isIOS7AndLater()) updateLabelsFrames();
}

void BPDownloadCell::updateLabelsFrames() {
    // The speed keeps the cell's right margin, as the platform's cells keep their texts off the edge.
    ui::Float right = (speedLabel_->superviewPtr() ? speedLabel_->superviewPtr()->bounds().width() : bounds().width()) -
                      kRightMargin;
    auto nameFrame = nameLabel_->frame();
    nameLabel_->setFrame(ui::Rect(nameFrame.x(), nameFrame.y(), std::max<ui::Float>(0, right - nameFrame.x()), nameFrame.height()));
    auto finishedFrame = finishedFolderLabel_->frame();
    finishedFolderLabel_->setFrame(ui::Rect(finishedFrame.x(), finishedFrame.y(),
                                            std::max<ui::Float>(0, right - finishedFrame.x()), finishedFrame.height()));
    auto speedFrame = speedLabel_->frame();
    ui::Float w = speedLabel_->sizeThatFits(ui::Size{1000, speedFrame.height()}).width;
    speedLabel_->setFrame(ui::Rect(right - w, speedFrame.y(), w, speedFrame.height()));
    // The sizes take the room of their text, so that the folder gets the rest of
    // the line; a hidden speed leaves its room to the folder too.
    auto sizeFrame = currSizeLabel_->frame();
    ui::Float sizeWidth = currSizeLabel_->sizeThatFits(ui::Size{1000, sizeFrame.height()}).width;
    sizeWidth = std::clamp<ui::Float>(std::ceil(sizeWidth), 0, std::max<ui::Float>(0, right - sizeFrame.x()));
    currSizeLabel_->setFrame(ui::Rect(sizeFrame.x(), sizeFrame.y(), sizeWidth, sizeFrame.height()));
    auto folderFrame = folderLabel_->frame();
    ui::Float x = sizeFrame.x() + sizeWidth + 5;
    ui::Float end = speedLabel_->isHidden() ? right : right - w - 5;
    folderLabel_->setFrame(ui::Rect(x, folderFrame.y(), std::max<ui::Float>(0, end - x), folderFrame.height()));
}

void BPDownloadCell::downloadStatusChanged(BPDownload&) { updateUI(); }

void BPDownloadCell::downloadRecvData(BPDownload&) {
    updateProgress();
    updateLabelsFrames();
}

void BPDownloadCell::downloadWillDestroy(BPDownload&) { download_.reset(); }

void BPDownloadCell::buttonPressed(ns::Object*) {
    auto d = download_.lock();
    if (!d) return;
    switch (d->status()) {
    case BPDownloadStatusWaiting:
    case BPDownloadStatusStopped:
    case BPDownloadStatusError:
        d->start();
        break;
    case BPDownloadStatusActive:
        d->stop();
        break;
    default:
        break;
    }
}

/*
 * Builds the media and PDF pages and registers a factory for each with the multi-mode viewer,
 * which then makes a page by its kind. A page creates its widgets under the parent it is given and
 * hands out the outermost one through Widget(). Load takes a local path and tells whether the page
 * could take it; Unload lets go of the file but keeps the widgets for the next Load. On the media
 * page the player's signals drive the controls, so these follow the player rather than the clicks.
 */
#include "app/ViewerPages.h"

#include <QAudioOutput>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaPlayer>
#include <QPdfDocument>
#include <QPdfView>
#include <QPointer>
#include <QSlider>
#include <QStyle>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QVideoWidget>

namespace qp {

namespace {

// Part seconds are cut, not rounded, and minutes are not folded into hours: 61999 ms gives "1:01"
// and 3725000 ms gives "62:05".
QString Clock(qint64 ms) {
  const qint64 s = ms / 1000;
  return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

// Video (or a dark area for sound), a play/pause button, the position and the time. Nothing
// plays until the user asks: a preview must not start sound by itself.
class TMediaPageImpl final : public TMediaPage {
public:
  explicit TMediaPageImpl(QWidget* parent) : page_(new QWidget(parent)) {
    page_->setObjectName(QStringLiteral("MediaPage"));
    video_ = new QVideoWidget(page_);
    play_ = new QToolButton(page_);
    play_->setObjectName(QStringLiteral("btnPlay"));
    play_->setIcon(page_->style()->standardIcon(QStyle::SP_MediaPlay));
    position_ = new QSlider(Qt::Horizontal, page_);
    position_->setObjectName(QStringLiteral("sldPosition"));
    time_ = new QLabel(page_);
    auto* controls = new QHBoxLayout;
    controls->addWidget(play_);
    controls->addWidget(position_, 1);
    controls->addWidget(time_);
    auto* v = new QVBoxLayout(page_);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(video_, 1);
    v->addLayout(controls);
    player_ = new QMediaPlayer(page_);
    audio_ = new QAudioOutput(page_);
    player_->setAudioOutput(audio_);
    player_->setVideoOutput(video_);
    // The click only asks the player. The icon changes in the handler below, so it is also right
    // when the media ends by itself or Unload stops it.
    QObject::connect(play_, &QToolButton::clicked, player_, [this] {
      if (player_->playbackState() == QMediaPlayer::PlayingState) player_->pause();
      else player_->play();
    });
    QObject::connect(player_, &QMediaPlayer::playbackStateChanged, play_, [this](QMediaPlayer::PlaybackState s) {
      play_->setIcon(page_->style()->standardIcon(s == QMediaPlayer::PlayingState ? QStyle::SP_MediaPause
                                                                                   : QStyle::SP_MediaPlay));
    });
    QObject::connect(player_, &QMediaPlayer::durationChanged, position_, [this](qint64 d) {
      // The slider counts in milliseconds like the player; an int holds just under 25 days of
      // them.
      position_->setRange(0, static_cast<int>(d));
      ShowTime();
    });
    QObject::connect(player_, &QMediaPlayer::positionChanged, position_, [this](qint64 p) {
      // While the user drags the handle, playback must not pull it away; the time goes on
      // following the player.
      if (!position_->isSliderDown()) position_->setValue(static_cast<int>(p));
      ShowTime();
    });
    // sliderMoved comes from dragging and not from setValue, so the progress shown above does not
    // seek the player in turn.
    QObject::connect(position_, &QSlider::sliderMoved, player_, [this](int p) { player_->setPosition(p); });
  }
  QWidget* Widget() override { return page_; }
  QMediaPlayer* Player() const override { return player_; }
  bool Load(const QString& path) override {
    player_->setSource(QUrl::fromLocalFile(path));
    // This covers only an error known when setSource returns; the player may go on loading the
    // media after that.
    return player_->error() == QMediaPlayer::NoError;
  }
  void Unload() override {
    player_->stop();
    // An empty URL makes the player drop the media and end its reading of the file.
    player_->setSource(QUrl());
  }

private:
  void ShowTime() { time_->setText(Clock(player_->position()) + QStringLiteral(" / ") + Clock(player_->duration())); }
  QWidget* page_;
  QVideoWidget* video_;
  QToolButton* play_;
  QSlider* position_;
  QLabel* time_;
  QMediaPlayer* player_;
  QAudioOutput* audio_;
};

// The pages of a PDF document, one below the other, fitted to the width.
class TDocumentPageImpl final : public TDocumentPage {
public:
  // The document is not the view's child: the view must not get its signals while it is
  // being destroyed.
  explicit TDocumentPageImpl(QWidget* parent) : view_(new QPdfView(parent)), document_(new QPdfDocument) {
    view_->setObjectName(QStringLiteral("DocumentPage"));
    view_->setPageMode(QPdfView::PageMode::MultiPage);
    view_->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    view_->setDocument(document_);
  }
  // The view belongs to its parent widget and may be gone already, in which case the QPointer is
  // null. A view that still lives must let go of the document before the document is deleted.
  ~TDocumentPageImpl() override {
    if (view_) view_->setDocument(nullptr);
    delete document_;
  }
  QWidget* Widget() override { return view_; }
  QPdfDocument* Document() const override { return document_; }
  bool Load(const QString& path) override {
    // A document that opens but has no pages counts as not loaded, as there would be nothing to
    // show.
    return document_->load(path) == QPdfDocument::Error::None && document_->pageCount() > 0;
  }
  void Unload() override { document_->close(); }

private:
  QPointer<QPdfView> view_;
  QPdfDocument* document_;
};

}  // namespace

// The factories hold no state: each call makes a new page with its own player or document.
void InstallViewerPages() {
  SetViewerPageFactory(TViewerPageKind::Media, [](QWidget* parent) -> std::unique_ptr<TViewerPage> {
    return std::make_unique<TMediaPageImpl>(parent);
  });
  SetViewerPageFactory(TViewerPageKind::Document, [](QWidget* parent) -> std::unique_ptr<TViewerPage> {
    return std::make_unique<TDocumentPageImpl>(parent);
  });
}

}  // namespace qp

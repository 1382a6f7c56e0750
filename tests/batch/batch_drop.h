// Drops URLs onto a batch list as the platform delivers them: enter, move, drop.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDropEvent>
#include <QList>
#include <QMimeData>
#include <QUrl>

#include "app/dialogs/BatchList.h"

namespace qptest {

// Sends the three events synchronously to the list's viewport, where a scroll area takes its
// drags, so the mime data on the stack outlives them all. A refused enter ends only this helper,
// before any drop; the caller must check HasFatalFailure() itself.
inline void DropUrls(qp::TBatchList* list, const QList<QUrl>& urls) {
  QMimeData mime;
  mime.setUrls(urls);
  QWidget* target = list->viewport();
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &enter);
  ASSERT_TRUE(enter.isAccepted());
  QDragMoveEvent move(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &move);
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &drop);
}

}  // namespace qptest

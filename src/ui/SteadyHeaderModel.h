// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// The open-file dialog's file list as Qt's file system model gives it, except that the
// header's picture is one and the same picture on every paint.

#include <QIdentityProxyModel>
#include <QPixmap>

class SteadyHeaderModel : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    // The file system model makes a new image for the header on each call; painted, each one
    // leaves a picture in Qt's pixmap cache under a key of its own that is never looked up
    // again, so every paint of the header would add to the cache for the program's life.
    mutable QPixmap picture_;
};

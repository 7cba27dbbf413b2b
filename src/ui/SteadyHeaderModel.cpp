// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "SteadyHeaderModel.h"

#include <QImage>

QVariant SteadyHeaderModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    QVariant data = QIdentityProxyModel::headerData(section, orientation, role);
    if (role != Qt::DecorationRole || data.typeId() != QMetaType::QImage)
        return data;
    const QImage image = data.value<QImage>();
    // Only the size is compared, so a later image of the same size is answered with the picture
    // already held; a new size replaces it.
    if (picture_.isNull() || picture_.size() != image.size())
        picture_ = QPixmap::fromImage(image);
    return picture_;
}

/*
 * Builds the icon from its resource path on each call.
 */
#include "app/qt/app_icon.h"

#include <QString>

QIcon ApplicationIcon() {
    return QIcon(QStringLiteral(":/zelvor/zelvor-updater.png"));
}

#pragma once
// The application icon (packaging/icons), built into the program as a Qt resource.

#include <QIcon>

QIcon ApplicationIcon();

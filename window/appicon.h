#pragma once

#include <QIcon>

// The window's icon, drawn rather than loaded so that it needs no image plugin.
QIcon appIcon();

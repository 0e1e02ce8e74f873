#pragma once

#include <QIcon>

namespace tirvel::desktop {

// The program's icon, drawn in code: a dark rounded square with a lilac edge glow and a white bell.
QIcon app_icon();

}  // namespace tirvel::desktop

#pragma once
// What an icon handle points at. Private to the platform layer.

#include <QIcon>

struct IconObject {
    QIcon icon;
};

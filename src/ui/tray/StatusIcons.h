// The tray pictures (scanning on, off, keyboard wedge, scanner disconnected), drawn by the
// program itself so that no image files need to travel with it.
#pragma once

#include <QIcon>

class QPainter;

// Status 0: scanning with translation; 1: scanning off; 2: keyboard wedge mode; 3: scanning
// on, waiting for the scanner to come back.
QIcon drawStatusIcon(int status);
// Paints the picture of a status into the square (0, 0, size, size). The program's desktop
// icons (every size and the scalable one) are the picture of status 0, painted by this.
void paintStatusIcon(QPainter& p, int status, double size);
// The picture of the splash window and the about box.
QPixmap drawProductPicture(int size);

// The tray pictures (scanning on, off, keyboard wedge, scanner disconnected), drawn by the
// program itself so that no image files need to travel with it.
#pragma once

#include <QIcon>

// Status 0: scanning with translation; 1: scanning off; 2: keyboard wedge mode; 3: scanning
// on, waiting for the scanner to come back.
QIcon drawStatusIcon(int status);
// The picture of the splash window and the about box.
QPixmap drawProductPicture(int size);

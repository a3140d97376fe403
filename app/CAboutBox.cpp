/*
 * Builds the dialog from its template; the base class does the rest.
 */
#include "app/CAboutBox.h"

#include "res/ResourceIds.h"

CAboutBox::CAboutBox(QWidget* parent) : Dialog(IDD_ABOUTBOX, parent) {}

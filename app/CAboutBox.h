// The About box: template 100, modal.
#pragma once

#include "platform/Dialog.h"

class CAboutBox : public Dialog
{
    Q_OBJECT
public:
    explicit CAboutBox(QWidget* parent = nullptr);
};

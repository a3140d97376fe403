/*
 * Makes View nameable in pointers and references, without its definition.
 */
#pragma once
#include <QWidget>
struct View;

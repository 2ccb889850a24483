#pragma once

#include <QByteArray>

// The notice template that the program carries.
inline constexpr const char* kTemplateResource = ":/template.dot";

// The template's bytes, read whole. Throws StepError when the resource is missing or empty.
QByteArray ReadTemplateResource();

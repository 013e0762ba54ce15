#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QImage>

#include "QuillmoorModuleKit/Manifest/CustomModuleManifest.h"

// The icon drawn in its tone colours, each letter dimmed by `dimStep` tones,
// (32 x cell) points square at a backing scale of 2.
QImage moduleToolIconColors(const std::vector<std::string>& rows, int dimStep, double cell);

// The four previews as PNG data, or none when drawing or encoding fails.
std::optional<QByteArray> moduleToolRenderIconCard(const std::vector<std::string>& rows);
std::optional<QByteArray> moduleToolRenderIconPage(const std::vector<std::string>& rows);
std::optional<QByteArray> moduleToolRenderIconSheet(const std::vector<std::vector<std::string>>& references,
                                                    const std::vector<std::string>& rows);
std::optional<QByteArray> moduleToolRenderCard(const std::vector<std::string>& rows, const CustomModuleManifest& manifest);

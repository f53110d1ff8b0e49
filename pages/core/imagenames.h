// SPDX-License-Identifier: GPL-3.0-or-later
// Image names as wimlib keeps them unique: compared exactly (letter case
// counts, as in wimlib_image_name_in_use), an empty name never taken. The
// checks that refuse a second image of one name before anything is written.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// The names of a file's images, image 1 first; nothing when the file or its
// XML cannot be read.
std::optional<std::vector<QString>> ReadImageNames(const QString& path);

// The numbers (from 1) of the images called `name`; none for an empty name.
std::vector<uint32_t> ImagesNamed(const std::vector<QString>& names, const QString& name);

// The line that refuses `name` for a new or renamed image because image
// `holder` of the file has it already.
QString NameTakenText(const QString& name, uint32_t holder);

// The line that refuses to choose between the images `numbers` that are all
// called `name` (a file made by an older program or another tool).
QString NameAmbiguousText(const QString& name, const std::vector<uint32_t>& numbers);

// Checks an export of images `sourceNames` (all of a file's images, or the
// one chosen) into a target holding `targetNames`: the line that refuses the
// first image whose name the target, or an image exported before it, has;
// empty when every name is free. `inTarget` (when given) tells whether the
// image that has the name is one the target held before.
QString ExportNameClash(const std::vector<QString>& sourceNames, const std::vector<QString>& targetNames,
                        bool* inTarget = nullptr);

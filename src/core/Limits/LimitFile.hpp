#pragma once
// Limit line files (JSON, described in the README):
//   {"version": 1, "limits": [{"readout": "s21gain",
//      "upper": [{"start": "1M", "stop": "30M", "value": 0.5}],
//      "lower": [{"start": 1000000, "stop": 30000000, "startValue": -1, "stopValue": -3}]}]}
// Frequencies in Hz as numbers or frequency texts ("14.2M"); values in the readout's unit as
// numbers or SI texts ("2.5n").
#include "core/Limits/LimitLines.hpp"

#include <QString>
#include <string>
#include <string_view>
#include <vector>

// Limit files hold a few segments; anything larger is not one.
inline constexpr qint64 MAX_LIMIT_FILE_BYTES = qint64(4) << 20;

// Throws ValueError naming what is wrong and where ("limits 2, upper segment 1: ...").
std::vector<LimitLines> parse_limits(std::string_view json);
std::string limits_json(const std::vector<LimitLines>& sets);

// Throw IoError (file) or ValueError (content), with the path in the message.
std::vector<LimitLines> load_limits(const QString& path);
void save_limits(const QString& path, const std::vector<LimitLines>& sets);

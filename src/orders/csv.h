#pragma once
// A store's orders as a CSV file that a spreadsheet opens in Arabic: UTF-8 with a byte order mark,
// Arabic headings and status labels, one record per order, LF line ends.
#include <ctime>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"

namespace orders {

// The whole file for the rows of the orders list, in their order; times in the computer's zone.
std::string ordersCSV(const std::vector<util::json::Value>& rows);

// "طلبات <title> <year-month-day hour-minute>.csv", the title cleaned for a file name: each run of
// characters that file names cannot hold becomes one "-", then white space is trimmed.
std::string exportName(std::string_view title, const std::tm& local);

// Writes the file into folder (made with its parents when missing) under the name of the current
// local minute, replacing an earlier export of that name in one step, and gives its full path.
std::expected<std::filesystem::path, std::string> writeOrdersCSV(
    const std::filesystem::path& folder, std::string_view title,
    const std::vector<util::json::Value>& rows);

}  // namespace orders

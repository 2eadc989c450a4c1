#pragma once

// The report's figures as JSON, for scripts and other tools: report.json is
// one object built from one function per section, so a new figure is a new
// member in the function of its section.

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/report/context.h"
#include "tools/report/sections.h"
#include "tools/report/analysis.h"

// Members keep the order they are added in, so the file reads like the
// report. NaN and infinities are written as null.
using Json = nlohmann::ordered_json;

// The machine's or the build's context items, keyed by their JSON names.
Json context_json(const std::vector<ContextItem>& items);

// A batch's own record; the load averages become {"1min", "5min", "15min"}
// numbers and the seed a number, where they read as such. The passes'
// loads are left to the set's load_per_pass (minimum, median, maximum).
Json batch_json(const std::map<std::string, std::string>& context);

// How the intervals were drawn: resamples, seed and level.
Json bootstrap_json();

// A ratio against the reference with its interval and verdict word.
Json estimate_json(const Estimate& estimate);

// A set's verdicts as the headline and the class tables show them: the
// fastest program, the drift check, and per program its verdict in words
// and numbers, from minima and from medians, and per class of image.
Json verdicts_json(const DataSet& set, const SetVerdicts& verdicts, const SetAnalysis* analysis = nullptr);

// One image: its size, pixels, components, cross-check and per program the
// minimum, median, spread and failed runs.
Json image_json(const DataSet& set, const ImageResult& image);

// One program's row of a set's summary, with its ratio and interval.
Json summary_json(const DataSet& set, size_t program, const ColumnFigures& figures);

// One data set: its files, batch record, programs, summary, floor and images.
Json set_json(const Report& report, const DataSet& set);

// The disagreements of the cross-check over every set.
Json disagreements_json(const Report& report);
// Two batches of one list: per program each batch's figure and the change between them.
Json two_batches_json(const Report& report);

Json report_object(const Report& report);

// report_object as text, two-space indented; bytes that are not UTF-8 are
// written as U+FFFD.
std::string report_json(const Report& report);

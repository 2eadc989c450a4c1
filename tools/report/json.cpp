#include "tools/report/json.h"

#include <cmath>
#include <cstdio>

#include "programs/programs.h"
#include "tools/report/report.h"
#include "tools/report/stats.h"

namespace {

// Length of the UTF-8 sequence at `at`, 0 when it is not a valid one.
size_t utf8Length(const std::string& text, size_t at) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(at);
    size_t length = 0;
    uint32_t point = 0;
    if (lead < 0x80) return 1;
    if ((lead & 0xe0) == 0xc0) length = 2, point = lead & 0x1fu;
    else if ((lead & 0xf0) == 0xe0) length = 3, point = lead & 0x0fu;
    else if ((lead & 0xf8) == 0xf0) length = 4, point = lead & 0x07u;
    else return 0;
    if (at + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(at + k) & 0xc0) != 0x80) return 0;
        point = (point << 6) | (byte(at + k) & 0x3fu);
    }
    const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < least[length] || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff)) return 0;
    return length;
}

}  // namespace

std::string json_string(const std::string& text) {
    std::string out = "\"";
    for (size_t at = 0; at < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c == 0x7f) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", unsigned(c));
            out += escape;
        } else if (c >= 0x80) {
            const size_t length = utf8Length(text, at);
            if (length == 0) {
                out += "\\ufffd";
                ++at;
                continue;
            }
            out += text.substr(at, length);
            at += length;
            continue;
        } else {
            out += char(c);
        }
        ++at;
    }
    return out + "\"";
}

void JsonWriter::item() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (!empty_.empty()) {
        out_ += empty_.back() ? "\n" : ",\n";
        empty_.back() = false;
        out_.append(2 * empty_.size(), ' ');
    }
}

void JsonWriter::close(char bracket) {
    const bool wasEmpty = empty_.back();
    empty_.pop_back();
    if (!wasEmpty) {
        out_ += "\n";
        out_.append(2 * empty_.size(), ' ');
    }
    out_ += bracket;
    if (empty_.empty()) out_ += "\n";
}

JsonWriter& JsonWriter::beginObject() {
    item();
    out_ += '{';
    empty_.push_back(true);
    return *this;
}

JsonWriter& JsonWriter::endObject() {
    close('}');
    return *this;
}

JsonWriter& JsonWriter::beginArray() {
    item();
    out_ += '[';
    empty_.push_back(true);
    return *this;
}

JsonWriter& JsonWriter::endArray() {
    close(']');
    return *this;
}

JsonWriter& JsonWriter::key(const std::string& name) {
    item();
    out_ += json_string(name) + ": ";
    afterKey_ = true;
    return *this;
}

JsonWriter& JsonWriter::value(const std::string& text) {
    item();
    out_ += json_string(text);
    return *this;
}

JsonWriter& JsonWriter::value(double number) {
    if (!std::isfinite(number)) return null();
    item();
    char text[64];
    std::snprintf(text, sizeof text, "%.9g", number);
    out_ += text;
    return *this;
}

JsonWriter& JsonWriter::value(int64_t number) {
    item();
    out_ += std::to_string(number);
    return *this;
}

JsonWriter& JsonWriter::value(bool flag) {
    item();
    out_ += flag ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::null() {
    item();
    out_ += "null";
    return *this;
}

namespace {

void writeItems(JsonWriter& json, const std::vector<ContextItem>& items) {
    for (const ContextItem& item : items) json.key(item.key).value(item.value);
}

void writeSummary(JsonWriter& json, const ProgramSummary& s) {
    json.key("mean_ms").value(s.mean).key("median_ms").value(s.median).key("spread_cv").value(s.spread);
    json.key("failed_runs").value(s.failedRuns).key("runs").value(s.runs);
    json.key("images_timed").value(s.imagesTimed).key("images").value(s.images);
}

const char* checkName(Check check) {
    return check == Check::Agree ? "agree" : check == Check::Disagree ? "disagree" : "not checked";
}

void writeImage(JsonWriter& json, const DataSet& set, const ImageResult& image) {
    json.beginObject();
    json.key("position").value(image.position).key("name").value(image.name);
    json.key("height").value(image.height).key("width").value(image.width);
    json.key("foreground").value(image.foreground);
    json.key("components");
    if (image.components >= 0) json.value(image.components);
    else json.null();
    json.key("check").value(checkName(image.check));
    if (image.check == Check::Disagree) json.key("check_detail").value(image.checkDetail);
    json.key("passes").value(image.passes);
    json.key("floor_ms").value(image.floor > 0 ? image.floor : std::nan(""));
    json.key("programs").beginArray();
    for (size_t k = 0; k < image.runs.size() && k < set.programs.size(); ++k) {
        const ProgramRuns& runs = image.runs[k];
        json.beginObject().key("program").value(set.programs[k]);
        json.key("min_ms").value(runs.best).key("median_ms").value(runs.median);
        json.key("iqr_ms").value(runs.iqr).key("cv").value(runs.cv).key("failed_runs").value(runs.failed);
        json.endObject();
    }
    json.endArray();
    json.endObject();
}

void writeSet(JsonWriter& json, const Report& report, const DataSet& set) {
    json.beginObject();
    json.key("key").value(set.key).key("title").value(set.title);
    json.key("results").value(set.results).key("present").value(set.present);
    json.key("list").value(set.list).key("list_read").value(set.listRead);
    if (set.listRead) json.key("list_cksum").value(set.listCksum);
    else json.key("list_error").value(set.listError);
    json.key("cross_check_read").value(set.checkRead);
    json.key("malformed_lines").value(set.rejected).key("implausible_times").value(set.implausible);
    json.key("batch").beginObject();
    for (const auto& [name, value] : set.context) json.key(name).value(value);
    json.endObject();
    json.key("programs").beginArray();
    for (const std::string& name : set.programs) json.value(name);
    json.endArray();
    json.key("reference");
    if (set.reference >= 0) json.value(set.programs[size_t(set.reference)]);
    else json.null();
    json.key("median_spread_cv").value(median_spread(set.images));
    json.key("noisy").value(median_spread(set.images) > kNoisySpread);

    const std::vector<Ratio> ratios = set_ratios(set.images, set.programs, set.reference);
    json.key("summary").beginArray();
    for (size_t k = 0; k < set.programs.size(); ++k) {
        json.beginObject().key("program").value(set.programs[k]);
        writeSummary(json, summarise_program(set.images, k));
        json.key("ratio").value(ratios[k].value).key("ratio_low").value(ratios[k].low);
        json.key("ratio_high").value(ratios[k].high);
        json.key("within_noise")
            .value(!std::isnan(ratios[k].value) && int(k) != set.reference && ratios[k].withinNoise());
        json.key("ratio_images").value(ratios[k].images);
        json.endObject();
    }
    json.endArray();
    if (report.withFloor) {
        json.key("floor").beginObject();
        const ProgramSummary floor = summarise_floor(set.images);
        json.key("mean_ms").value(floor.mean).key("median_ms").value(floor.median);
        json.key("images_timed").value(floor.imagesTimed);
        json.endObject();
    }
    json.key("images").beginArray();
    for (const ImageResult& image : set.images) writeImage(json, set, image);
    json.endArray();
    json.endObject();
}

}  // namespace

std::string report_json(const Report& report) {
    JsonWriter json;
    json.beginObject();
    json.key("made").value(report.made);
    json.key("machine").beginObject();
    writeItems(json, report.machine);
    json.endObject();
    json.key("build").beginObject();
    writeItems(json, report.build);
    json.endObject();
    json.key("bootstrap").beginObject();
    json.key("resamples").value(kBootstrapResamples).key("seed").value(int64_t(kBootstrapSeed));
    json.key("interval").value(0.95).endObject();
    json.key("noisy_spread_threshold_cv").value(kNoisySpread);
    json.key("floor_notes").beginArray();
    for (const std::string& note : report.floorNotes) json.value(note);
    json.endArray();
    json.key("sets").beginArray();
    for (const DataSet& set : report.sets) writeSet(json, report, set);
    json.endArray();
    json.key("disagreements").beginArray();
    for (const DataSet& set : report.sets)
        for (const ImageResult& image : set.images)
            if (image.check == Check::Disagree) {
                json.beginObject().key("set").value(set.key).key("position").value(image.position);
                json.key("name").value(image.name).key("detail").value(image.checkDetail).endObject();
            }
    json.endArray();
    json.endObject();
    return json.text();
}

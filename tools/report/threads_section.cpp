/*
 * Turns batches of timings taken at different thread counts into a Markdown section with two
 * tables and a line chart. add_threads_section finds the batch files by name, reads them with
 * their recorded context and passes the usable ones, in ascending thread count, to
 * threads_section, which computes the figures once for both tables. Images are matched across
 * batches by position, programs by name in the order of the first batch. A ratio that cannot be
 * had is NaN and prints as a dash. When there is no batch file, a recorded reason can take the
 * section's place.
 */
#include "tools/report/threads_section.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "common/parse.h"
#include "common/text.h"
#include "programs/programs.h"
#include "tools/report/charts.h"
#include "tools/report/context.h"
#include "tools/report/machine_section.h"
#include "tools/report/report.h"

namespace {

// Finding the batches and opening them again both build on this prefix: what stands between it and
// ".txt" is the thread count.
constexpr const char* kPrefix = "resultadosThreads_";
constexpr const char* kSkipNote = "resultadosThreads.skipped";
constexpr const char* kList = "images/threads.txt";

// Geometric mean of the finite positive values; NaN when there is none.
double geometric_mean(const std::vector<double>& values) {
    // Averaging logarithms lets a gain and an equal loss cancel: 2 and 0.5 give 1, where the
    // arithmetic mean gives 1.25. Untimed images arrive as NaN and count in neither the sum nor
    // the number.
    double logs = 0;
    size_t count = 0;
    for (const double value : values)
        if (std::isfinite(value) && value > 0) {
            logs += std::log(value);
            ++count;
        }
    return count ? std::exp(logs / double(count)) : std::nan("");
}

// Batches may list their programs in different orders, so the column is looked up in each batch.
// Callers test for -1 before casting to size_t, which would turn it into a huge index.
int column_of(const ThreadsBatch& batch, std::string_view program) {
    for (size_t k = 0; k < batch.programs.size(); ++k)
        if (batch.programs[k] == program) return int(k);
    return -1;
}

// The programs besides Tessal, in the first batch's order.
std::vector<std::string> parallel_programs(const std::vector<ThreadsBatch>& batches) {
    // Needs at least one batch. The result fixes the order of the speed-ups and of the table and
    // chart columns; a program that appears only in a later batch gets no column.
    std::vector<std::string> programs;
    for (const std::string& program : batches.front().programs)
        if (program != kReferenceProgram) programs.push_back(program);
    return programs;
}

std::string ratio_text(double value) { return std::isfinite(value) ? factor_text(value) : "–"; }

std::string plain_number(double value) { return std::isfinite(value) ? fixed_text(value, 2) : "–"; }

std::string speed_up_script(const std::string& stem, const std::string& title, const LineData& data) {
    std::ostringstream gp;
    // Settings persist within a gnuplot session, so scales, offsets and tics are set back here in
    // case another chart's script ran before this one.
    gp << "set output " << gnuplot_string(stem + ".png") << "\n"
       << "set title " << gnuplot_string(title) << "\n"
       << "unset logscale\nset autoscale\nunset offsets\nset xtics mirror autofreq\n"
       << "set xlabel 'threads'\nset ylabel 'speed-up'\nset key outside right top\nset grid\n"
       << "set xrange [0:*]\nset yrange [0:*]\nplot ";
    const std::string file = gnuplot_string(stem + ".dat");
    for (size_t k = 0; k < data.columns.size(); ++k) {
        // Column 1 of the data is the thread count, so series k is read from column k + 2.
        gp << (k ? ", " : "") << file << " using 1:" << k + 2;
        if (k + 1 < data.columns.size())
            gp << " with linespoints lw 2 pt 7 ps 0.8 lc rgb '" << program_colour(data.columns[k]) << "'";
        else  // the copy, last
            gp << " with linespoints lw 2 dt 2 lc rgb '#555555'";
        gp << " title " << gnuplot_string(data.columns[k]);
    }
    gp << ", x with lines lw 1 dt 3 lc rgb '#999999' title 'threads (ideal)'\n";
    return gp.str();
}

}  // namespace

std::vector<int> threads_batches_in(const std::string& base) {
    std::vector<int> counts;
    std::error_code error;
    // With the error code, a directory that cannot be opened gives an empty loop rather than an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(base, error)) {
        const std::string name = entry.path().filename().string();
        const size_t prefix = std::strlen(kPrefix);
        // The length test asks for at least one character between prefix and suffix, which keeps
        // the substr below in range. A batch's ".txt.context" file fails the suffix test and is
        // not taken for a batch.
        if (name.size() <= prefix + 4 || name.compare(0, prefix, kPrefix) != 0 ||
            name.compare(name.size() - 4, 4, ".txt") != 0)
            continue;
        const std::string digits = name.substr(prefix, name.size() - prefix - 4);
        int count = 0;
        // Only digits pass, so signs and stray text are refused, and at most four of them: 9999 is
        // the largest count.
        if (digits.size() > 4 || digits.find_first_not_of("0123456789") != std::string::npos ||
            !parse_number(digits, count))
            continue;
        if (count >= 1) counts.push_back(count);
    }
    // Directory order is unspecified. Sorting as numbers puts 2 before 16, and this order carries
    // through to the table rows and chart points.
    std::sort(counts.begin(), counts.end());
    return counts;
}

// copyMs takes height, width and thread count and returns milliseconds, with 0 for a copy that has
// no recorded time.
ThreadsFigures analyse_threads(const std::vector<ThreadsBatch>& batches,
                               const std::function<double(int32_t, int32_t, int)>& copyMs) {
    ThreadsFigures figures;
    if (batches.empty()) return figures;
    figures.programs = parallel_programs(batches);
    // The copy times of every batch are filled in before any speed-up is computed, because each
    // batch's copy speed-up reads those of the one-thread batch, wherever it stands in the list.
    figures.batches.resize(batches.size());
    for (size_t b = 0; b < batches.size(); ++b)
        for (const ImageResult& image : batches[b].images)
            figures.batches[b].copyMs.push_back(copyMs(image.height, image.width, batches[b].threads));
    // The copy's speed-up over one thread's copy of the same image.
    const auto copy_speed_up = [&](size_t b, size_t image) {
        // The one-thread batch's time for the image at the same position comes first, which relies
        // on the batches sharing one image order. Failing that, copyMs is asked for a one-thread
        // copy of the same size. With 12 ms for one thread and 4 ms here, the speed-up is 3.
        double one = 0;
        for (size_t c = 0; c < batches.size(); ++c)
            if (batches[c].threads == 1 && image < figures.batches[c].copyMs.size())
                one = figures.batches[c].copyMs[image];
        if (one <= 0) one = copyMs(batches[b].images[image].height, batches[b].images[image].width, 1);
        const double here = image < figures.batches[b].copyMs.size() ? figures.batches[b].copyMs[image] : 0;
        return one > 0 && here > 0 ? one / here : std::nan("");
    };
    for (size_t b = 0; b < batches.size(); ++b) {
        ThreadsFigures::Batch& batch = figures.batches[b];
        std::vector<double> copyRatios;
        for (size_t image = 0; image < batches[b].images.size(); ++image) copyRatios.push_back(copy_speed_up(b, image));
        batch.copySpeedUp = geometric_mean(copyRatios);
        const int reference = column_of(batches[b], kReferenceProgram);
        for (const std::string& program : figures.programs) {
            const int column = column_of(batches[b], program);
            // An entry is pushed even when a column is missing, so that the index stays the
            // image's position, as threads_image_table expects. Reference 12 ms and program 3 ms
            // give 4; above 1 the program is faster.
            std::vector<double> perImage;
            for (const ImageResult& image : batches[b].images)
                perImage.push_back(reference >= 0 && column >= 0
                                       ? image.runs[size_t(reference)].minimum / image.runs[size_t(column)].minimum
                                       : std::nan(""));
            batch.speedUps.push_back(geometric_mean(perImage));
            batch.imageSpeedUps.push_back(perImage);
        }
    }
    return figures;
}

namespace {

// One row a batch: the speed-ups, efficiencies and copy ratios; `chart`
// takes the figures the line chart draws.
std::string threads_summary_table(const std::vector<ThreadsBatch>& batches, const ThreadsFigures& figures,
                                  LineData& chart) {
    const std::vector<std::string>& programs = figures.programs;
    // Headings, alignment letters and the cells of each row are built in three places and must
    // keep the same order and number.
    MarkdownTable table{{"Threads"}, "r", {}};
    for (const std::string& program : programs) {
        table.headings.insert(table.headings.end(), {markdown_cell(program) + " speed-up", "efficiency"});
        table.align += "rr";
    }
    table.headings.push_back("Copy speed-up");
    table.align += 'r';
    for (const std::string& program : programs) {
        table.headings.push_back(markdown_cell(program) + " / copy");
        table.align += 'r';
    }
    table.headings.insert(table.headings.end(), {"Images", "Load before → after"});
    table.align += "rl";

    // The names must follow the order of the values in each chart row after the thread count: the
    // speed-ups, then the copy. speed_up_script styles the last column as the copy.
    for (const std::string& program : programs) chart.columns.push_back(program);
    chart.columns.push_back("copy, same threads");
    std::vector<std::string> notes;
    for (size_t b = 0; b < batches.size(); ++b) {
        const ThreadsBatch& batch = batches[b];
        const ThreadsFigures::Batch& figure = figures.batches[b];
        // The count from the file name is the one used; the recorded one is only compared with it,
        // as text. A mismatch or an empty record adds a note under the table, and the row stays.
        if (batch.recorded != std::to_string(batch.threads))
            notes.push_back("the batch of " + std::to_string(batch.threads) +
                            " threads recorded threads=" + (batch.recorded.empty() ? "(nothing)" : batch.recorded));
        std::vector<double> row = {double(batch.threads)};
        std::vector<std::string> cells = {std::to_string(batch.threads)};
        for (const double speedUp : figure.speedUps) {
            row.push_back(speedUp);
            cells.push_back(ratio_text(speedUp));
            // Efficiency: a speed-up of 6 on 8 threads prints as 0.75.
            cells.push_back(plain_number(speedUp / batch.threads));
        }
        row.push_back(figure.copySpeedUp);
        chart.rows.push_back(row);
        cells.push_back(ratio_text(figure.copySpeedUp));
        // Sets the program's gain against the copy's: a speed-up of 6 where the copy gained 4
        // prints as 1.50. An unknown copy speed-up makes this NaN, hence a dash.
        for (const double speedUp : figure.speedUps) cells.push_back(plain_number(speedUp / figure.copySpeedUp));
        cells.push_back(std::to_string(batch.images.size()));
        cells.push_back(markdown_cell(batch.loadBefore.empty() ? "–" : batch.loadBefore) + " → " +
                        markdown_cell(batch.loadAfter.empty() ? "–" : batch.loadAfter));
        table.add(std::move(cells));
    }
    std::string text = table.text();
    for (const std::string& note : notes) text += "\nNote: " + markdown_cell(note) + ".\n";
    return text;
}

// Per image: the minimum times at every count.
std::string threads_image_table(const std::vector<ThreadsBatch>& batches, const ThreadsFigures& figures) {
    const std::vector<std::string>& programs = figures.programs;
    MarkdownTable perImage{{"Image", "Threads", std::string(kReferenceProgram) + " (ms)"}, "lrr", {}};
    for (const std::string& program : programs) {
        perImage.headings.insert(perImage.headings.end(), {markdown_cell(program) + " (ms)", "speed-up"});
        perImage.align += "rr";
    }
    perImage.headings.push_back("Copy (ms)");
    perImage.align += 'r';
    // Images outside and batches inside keep the rows of one image together, with its name on the
    // first of them only. The first batch decides which images appear.
    for (size_t image = 0; image < batches.front().images.size(); ++image)
        for (size_t b = 0; b < batches.size(); ++b) {
            const ThreadsBatch& batch = batches[b];
            // A later batch may hold fewer images; without this test its results and figures would
            // be read past their end.
            if (image >= batch.images.size()) continue;
            const ImageResult& result = batch.images[image];
            const int reference = column_of(batch, kReferenceProgram);
            const double tessal = reference >= 0 ? result.runs[size_t(reference)].minimum : std::nan("");
            const std::string name = result.name.empty() ? "image " + std::to_string(result.position) : result.name;
            std::vector<std::string> cells = {markdown_cell(b == 0 ? name : ""), std::to_string(batch.threads),
                                              format_ms(tessal)};
            for (size_t p = 0; p < programs.size(); ++p) {
                const int column = column_of(batch, programs[p]);
                cells.push_back(format_ms(column >= 0 ? result.runs[size_t(column)].minimum : std::nan("")));
                // The figures must come from these same batches: p follows figures.programs, and
                // the image index the batch's own list.
                cells.push_back(ratio_text(figures.batches[b].imageSpeedUps[p][image]));
            }
            const double copy = figures.batches[b].copyMs[image];
            cells.push_back(copy > 0 ? format_ms(copy) : "–");
            perImage.add(std::move(cells));
        }
    return perImage.text();
}

}  // namespace

ThreadsSection threads_section(const std::vector<ThreadsBatch>& batches, bool withCharts,
                               const std::function<double(int32_t, int32_t, int)>& copyMs) {
    ThreadsSection section;
    if (batches.empty()) return section;
    const ThreadsFigures figures = analyse_threads(batches, copyMs);

    std::ostringstream md;
    md << "\n## Threads\n\n";
    md << "`pTessal` and `psTessal` label with several threads and give `Tessal`'s label image. Each row is one run "
          "of the scriptable batch with `LABELBENCH_THREADS` set to the count (as its record beside the results "
          "says), over the same images, with `Tessal` in every batch; a speed-up is `Tessal`'s minimum time over "
          "the program's on the same image in the same batch, and the figure of a row the geometric mean over the "
          "images. The copy is one `memcpy` of the image's `int32` array shared by as many threads, started before "
          "its clock as the labellers' are, over the same copy by one thread, both timed by the driver before the "
          "batch's first pass: about the most that memory lets any pass over the image gain. Efficiency is a speed-up "
          "over the thread count.\n\n";
    // threads_summary_table fills this as it builds its rows, so the table has to be made before
    // the chart's data and script.
    LineData chart;
    md << threads_summary_table(batches, figures, chart);

    if (withCharts) {
        ChartPlan plan{"threads",
                       "threads",
                       "Speed-up over Tessal against the thread count",
                       "threads.dat",
                       line_data_text(chart, "threads"),
                       ""};
        // The script writes the stem with ".png" and reads it with ".dat", so the stem has to
        // agree with the data file above and the link below.
        plan.script = speed_up_script(plan.stem,
                                      "Speed-up over Tessal against the thread count (geometric mean over the images)",
                                      chart);
        md << "\n![" << plan.alt << "](threads.png)\n";
        section.charts.push_back(plan);
    }
    md << "\n" << threads_image_table(batches, figures);
    section.markdown = md.str();
    return section;
}

std::string add_threads_section(Report& report, const std::string& base) {
    const std::vector<int> counts = threads_batches_in(base);
    if (counts.empty()) {
        // The note is looked at only when no batch file was found, and just its first line is
        // used. Without a reason the section is left out altogether.
        std::ifstream note(base + kSkipNote);
        std::string reason;
        if (!note || !std::getline(note, reason) || reason.empty()) return "";
        return "\n## Threads\n\nLeft out by the main job: " + markdown_cell(reason) + ".\n";
    }
    std::vector<std::string> names;
    std::string listError;
    const bool listRead = read_list(base + kList, names, listError);
    // A failed read may leave part of the list behind; clearing it keeps an incomplete set of
    // names from being used.
    if (!listRead) names.clear();
    std::vector<ThreadsBatch> batches;
    for (const int count : counts) {
        const std::string path = base + kPrefix + std::to_string(count) + ".txt";
        ResultsFile results;
        std::string error;
        // An unreadable results file costs its own row only; the other batches are still reported.
        if (!read_results(path, results, error)) continue;
        ThreadsBatch batch;
        batch.threads = count;
        batch.programs = results.programs;
        batch.images = group_by_image(results.lines, results.programs.size(), names);
        // The context is optional. Without it the batch keeps its row, the loads print as dashes
        // and the summary table notes the recorded count as "(nothing)".
        if (read_batch_context(path + ".context", batch.context, error)) {
            batch.recorded = batch.context["threads"];
            batch.loadBefore = batch.context["load_before"];
            batch.loadAfter = batch.context["load_after"];
        }
        // A speed-up needs the reference and at least one other program timed in the same batch,
        // so a batch without both is dropped.
        if (column_of(batch, kReferenceProgram) >= 0 && batch.programs.size() > 1) batches.push_back(batch);
    }
    if (batches.empty()) return "";

    // The copies as the batches' driver timed them: by T threads in the
    // batch of T, by one in any batch that recorded it.
    const auto copyMs = [&](int32_t height, int32_t width, int threads) {
        if (!report.withFloor) return 0.0;
        for (const ThreadsBatch& batch : batches)
            if (threads == 1 || batch.threads == threads)
                if (const double ms = recorded_copy_ms(batch.context, height, width, threads); ms > 0) return ms;
        return 0.0;
    };
    const ThreadsSection section = threads_section(batches, report.withCharts, copyMs);
    // The charts go into the report while the text is returned, so the charts can be written out
    // only after this call, and the caller places the text.
    for (const ChartPlan& chart : section.charts) report.charts.push_back(chart);
    return section.markdown;
}

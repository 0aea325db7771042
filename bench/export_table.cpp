// Tabular export of a large message table: one row per message, as the message row
// writer builds them (a tenth of them deleted), CSV and table page written to disk.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>

#include "export/ExportJob.h"
#include "platform/LangText.h"

namespace fs = std::filesystem;

static void BM_ExportMessages(benchmark::State& state) {
    const auto rows = static_cast<std::size_t>(state.range(0));
    const fs::path root = fs::temp_directory_path() / ("quillmar-bench-export-" + std::to_string(std::random_device{}()));
    std::wstring text = QuoteCsvField(L"晚上一起吃饭吗? Let's meet at 7, near the \"old\" place.");
    for (auto _ : state) {
        ExportJob job(CategoryId::ShortMessage);
        job.Prepare(root, L"Bench iPhone", "2024-05-06");
        job.BeginTable(rows);
        job.SetHeader(L"Contact,Time,Direction,Text\r\n");
        for (std::size_t i = 0; i < rows; ++i) {
            std::wstring row = L"+86 138 0000 " + std::to_wstring(i % 20000) + L",2024-01-02 03:04:05 ,";
            row += (i & 1) ? L"Sent," : L"Received,";
            row += text;
            row += L"\r\n";
            job.AddRow(kRowCsvAndPage, row, i % 10 == 0);
        }
        ExportFiles files = job.WriteFiles();
        if (!files.ok()) state.SkipWithError(files.errors.front().c_str());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * rows));
    std::error_code ec;
    fs::remove_all(root, ec);
}
BENCHMARK(BM_ExportMessages)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

BENCHMARK_MAIN();

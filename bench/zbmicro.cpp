// zbmicro - Google Benchmark of the library calls newsconv makes for every
// news file: ZBIPUTKEY into a leaf with room, ZBDWRITE of one record,
// ZBMWRITE of a typical body, ZBDNEWREC.  Run in a scratch directory (the
// files NEWSTEXT.* and BENCHNDX.ndx are made and replaced there).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include <benchmark/benchmark.h>

#include "newsconv.h"
#include "zbint.h"

namespace {

HdlDbf openFreshTable(benchmark::State& state) {
    if (ZBDCREATE("NEWSTEXT", 7, TextDef) != 0) {
        state.SkipWithError("ZBDCREATE failed");
        return -1;
    }
    HdlDbf t = ZBDOPEN("NEWSTEXT");
    if (t == -1) state.SkipWithError("ZBDOPEN failed");
    return t;
}

// A body of 20 lines of 60 characters: about the mean of the generated
// news files (2 to 40 lines, most of 20 to 76 characters).
std::string typicalBody() {
    std::string b;
    for (int i = 0; i < 20; ++i) {
        std::string line = "line " + std::to_string(i) + " of the council budget report, said the board";
        line.resize(60, '.');
        b += line + "\n";
    }
    b += '\x1A';
    return b;
}

// Keys go into a leaf that has room: each batch starts from a fresh index
// whose root leaf holds one key (so the node is in the path), and inserts
// maxKeys - 2 more, never filling it.  Only the insertions are timed; the
// time reported is per key.  A fixed number of batches, since making the
// index for each batch costs far more than the batch.
void BM_ZBIPUTKEY_LeafWithRoom(benchmark::State& state) {
    char key[32];  // room for any int; the keys made are 7 characters
    for (auto _ : state) {
        if (ZBICREATE("BENCHNDX", 8, 'C', 0, "Conf_Seq") != 0) {
            state.SkipWithError("ZBICREATE failed");
            break;
        }
        HdlNdx x = ZBIOPEN("BENCHNDX");
        if (x == -1) {
            state.SkipWithError("ZBIOPEN failed");
            break;
        }
        ZBIPUTKEY(x, "   1  1", 1);
        const int batch = ZbFile[x].maxKeys - 2;
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < batch; ++i) {
            // Keys in descending order land at the front of the leaf, the
            // case that moves the most entries.
            std::snprintf(key, sizeof key, "%4d%3d", 9000 - i, 1 + i);
            if (ZBIPUTKEY(x, key, 2 + i) != 0) state.SkipWithError("ZBIPUTKEY failed");
        }
        auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count() / batch);
        ZBICLOSE(x);
    }
}
BENCHMARK(BM_ZBIPUTKEY_LeafWithRoom)->UseManualTime()->Iterations(20000);

void BM_ZBDWRITE(benchmark::State& state) {
    HdlDbf t = openFreshTable(state);
    if (t == -1) return;
    _NewsRec rec{};
    std::memcpy(rec.ConfNr, "  12", 5);
    std::memcpy(rec.SeqNr, "345", 4);
    std::memcpy(rec.FmtDate, "05/12/1992", 11);
    std::memcpy(rec.Title, "Council passes the budget for the coming year", 46);
    std::memcpy(rec.Time, "10:15", 6);
    rec.Memo = 1;
    PosT n = ZBDNEWREC(t);
    for (auto _ : state) {
        if (ZBDWRITE(t, n, &rec) != 0) state.SkipWithError("ZBDWRITE failed");
    }
    ZBDCLOSE(t);
}
BENCHMARK(BM_ZBDWRITE);

void BM_ZBMWRITE_TypicalBody(benchmark::State& state) {
    const std::string body = typicalBody();
    HdlDbf t = openFreshTable(state);
    if (t == -1) return;
    HdlDbt m = ZbFile[t].memoSlot;
    long written = 0;
    for (auto _ : state) {
        PosT block = 0;
        if (ZBMWRITE(m, &block, body.c_str()) != 0) state.SkipWithError("ZBMWRITE failed");
        // Keep the scratch file small: start a new one now and then.
        if (++written % 16384 == 0) {
            state.PauseTiming();
            ZBDCLOSE(t);
            t = openFreshTable(state);
            m = t == -1 ? -1 : ZbFile[t].memoSlot;
            state.ResumeTiming();
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(body.size() - 1));
    ZBDCLOSE(t);
}
BENCHMARK(BM_ZBMWRITE_TypicalBody);

// A number after the last record: no file access.  The count is set back
// now and then so that it never approaches the largest record number.
void BM_ZBDNEWREC_AtTheEnd(benchmark::State& state) {
    HdlDbf t = openFreshTable(state);
    if (t == -1) return;
    long taken = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ZBDNEWREC(t));
        if (++taken % (1 << 20) == 0) ZbFile[t].recCount = 0;
    }
    ZbFile[t].recCount = 0;
    ZBDCLOSE(t);
}
BENCHMARK(BM_ZBDNEWREC_AtTheEnd);

// A number from the free list costs a 5-byte read and a 5-byte write; the
// record is deleted again (untimed) so that the list never runs dry.
void BM_ZBDNEWREC_FromFreeList(benchmark::State& state) {
    HdlDbf t = openFreshTable(state);
    if (t == -1) return;
    PosT n = ZBDNEWREC(t);
    ZBDWRITE(t, n, nullptr);
    for (auto _ : state) {
        state.PauseTiming();
        ZBDDELETE(t, n);
        state.ResumeTiming();
        if (ZBDNEWREC(t) != n) state.SkipWithError("ZBDNEWREC did not reuse the record");
    }
    ZBDCLOSE(t);
}
BENCHMARK(BM_ZBDNEWREC_FromFreeList);

}  // namespace

BENCHMARK_MAIN();

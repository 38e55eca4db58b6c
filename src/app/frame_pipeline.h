#pragma once
#include <functional>

namespace qv {

// Runs jobs 0 .. count - 1 with up to `inFlight` of them at once, and makes
// them visible strictly in job order:
//  - work(job, slot) runs on a worker thread; slot (0 .. inFlight - 1) names
//    the buffers the job may use, those of no other job in flight;
//  - commit(job, slot) runs on the calling thread, once the job's work is
//    done and every earlier job is committed;
//  - a slot is given to its next job only after its job was committed, so a
//    run holds at most `inFlight` jobs' buffers whatever its length.
// With inFlight 1 no thread is started: work and commit alternate on the
// calling thread. Each worker limits the searches' own threads to
// `searchThreads` (searchThreadLimit). When commit throws, nothing more is
// committed: the workers finish the job at hand, are joined, and the
// exception goes on to the caller; so does an exception that leaves a job's
// work, when that job's turn to be committed comes.
void runInJobOrder(int count, int inFlight, int searchThreads, const std::function<void(int job, int slot)>& work,
                   const std::function<void(int job, int slot)>& commit);

// The same, and afterCommit(job, slot) runs once for every job committed
// (and for no other), on the job's worker thread (the calling thread with
// inFlight 1): after its commit returned and before its slot is given to the
// next job, so the job's buffers are still its own. It runs beside the work
// and commits of other jobs and beside their afterCommit, in no set order;
// every call has returned before runInJobOrder returns or throws, however
// the run ends. An exception that leaves afterCommit reaches the caller once
// every job is committed (an earlier exception of a commit or a job wins).
// released(job), when given, runs on the calling thread once the job's
// commit returned and its worker was let go, before the next commit: what
// the committer still does there holds no worker up. An exception that
// leaves it is one of a commit.
void runInJobOrder(int count, int inFlight, int searchThreads, const std::function<void(int job, int slot)>& work,
                   const std::function<void(int job, int slot)>& commit,
                   const std::function<void(int job, int slot)>& afterCommit,
                   const std::function<void(int job)>& released = nullptr);

// The number of threads a run may use: the environment variable
// QUORVANEL_THREADS when it holds a whole number from 1 to 64, else the
// machine's cores (at most 16); 1 in the build without fast paths.
int runThreadCount();

}  // namespace qv

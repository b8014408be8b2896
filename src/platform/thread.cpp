/*
 * Runs a callable on a new pthread with the requested stack size and blocks until it ends. The job
 * carries the callable in and its exception out: system failures come back as a ThreadError, while
 * the callable's own exception is rethrown in the caller.
 */
#include "platform/thread.h"

#include <pthread.h>

#include <exception>
#include <system_error>
#include <utility>

namespace kavrel::platform {

namespace {

struct Job {
  std::function<void()> body;
  std::exception_ptr failure;
};

void* run_job(void* data) {
  auto* job = static_cast<Job*>(data);
  // An exception leaving a thread's start function would end the process, so it is kept in the job
  // for the caller.
  try {
    job->body();
  } catch (...) {
    job->failure = std::current_exception();
  }
  return nullptr;
}

std::string os_error_text(int err) { return std::system_category().message(err); }

}  // namespace

std::expected<void, ThreadError> run_on_thread(std::size_t stack_bytes,
                                               std::function<void()> body) {
  // On the heap: when the thread can't be joined it may still be running and keeps the job.
  auto* job = new Job{std::move(body), nullptr};
  pthread_attr_t attr;
  if (int err = pthread_attr_init(&attr); err != 0) {
    delete job;
    return std::unexpected(ThreadError{ThreadError::Kind::Create, os_error_text(err)});
  }
  int err = pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread{};
  // Skipped when the stack size was refused, so both failures share the cleanup below. No thread
  // has started then, and the job can be deleted.
  if (err == 0) err = pthread_create(&thread, &attr, run_job, job);
  pthread_attr_destroy(&attr);
  if (err != 0) {
    delete job;
    return std::unexpected(ThreadError{ThreadError::Kind::Create, os_error_text(err)});
  }
  if (int joined = pthread_join(thread, nullptr); joined != 0) {
    return std::unexpected(ThreadError{ThreadError::Kind::Join, os_error_text(joined)});
  }
  // Read only after the join, when the thread can no longer write it, and copied out so that it
  // outlives the job.
  std::exception_ptr failure = job->failure;
  delete job;
  if (failure) std::rethrow_exception(failure);
  return {};
}

}  // namespace kavrel::platform

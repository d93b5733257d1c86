#pragma once

// Lock rules that clang proves at every build (-Wthread-safety): which lock guards a member, which lock a function
// needs or must not hold, and which types are locks or hold one for a scope. Other compilers see nothing.
//
// A rule that cannot be stated with these (a lock taken on one thread and released on another, a lock chosen at
// run time) is explained by a comment where it applies; NO_THREAD_SAFETY_ANALYSIS is kept for those places.

#if defined(__clang__)
#define ZYN_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define ZYN_THREAD_ANNOTATION(x)
#endif

// A type that is a lock.
#define CAPABILITY(name) ZYN_THREAD_ANNOTATION(capability(name))
// A type that holds a lock from its construction to its destruction, or until it releases it.
#define SCOPED_CAPABILITY ZYN_THREAD_ANNOTATION(scoped_lockable)

// The member is read and written only with the lock held (read with at least a shared hold).
#define GUARDED_BY(x) ZYN_THREAD_ANNOTATION(guarded_by(x))
// What the pointer points to is guarded so.
#define PT_GUARDED_BY(x) ZYN_THREAD_ANNOTATION(pt_guarded_by(x))

// The lock order: this lock is taken after, or before, the given ones.
#define ACQUIRED_AFTER(...) ZYN_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define ACQUIRED_BEFORE(...) ZYN_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))

// The caller holds the lock (shared: at least a read hold).
#define REQUIRES(...) ZYN_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define REQUIRES_SHARED(...) ZYN_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
// The caller does not hold the lock: the function takes it, or calls out to code that may.
#define EXCLUDES(...) ZYN_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))

// The function takes or releases the lock and returns with it so.
#define ACQUIRE(...) ZYN_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define ACQUIRE_SHARED(...) ZYN_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#define RELEASE(...) ZYN_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define RELEASE_SHARED(...) ZYN_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
#define RELEASE_GENERIC(...) ZYN_THREAD_ANNOTATION(release_generic_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) ZYN_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))

// The function checks at run time that the lock is held, and the analysis may take it as held after the call.
#define ASSERT_CAPABILITY(x) ZYN_THREAD_ANNOTATION(assert_capability(x))
// The function returns a reference to this lock.
#define RETURN_CAPABILITY(x) ZYN_THREAD_ANNOTATION(lock_returned(x))

// The function is outside the analysis; a comment at each use says why its rule cannot be stated.
#define NO_THREAD_SAFETY_ANALYSIS ZYN_THREAD_ANNOTATION(no_thread_safety_analysis)

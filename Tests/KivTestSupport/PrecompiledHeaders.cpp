// The source that makes the test binaries' shared precompiled header; the
// headers come from the build, this file adds nothing to them.

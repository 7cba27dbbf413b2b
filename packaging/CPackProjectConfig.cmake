# Read by cpack itself. Every Debian package here brings its own synopsis line; left set,
# the project's summary would be put above each of them.
unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)

// The benchmark support library's anchor.

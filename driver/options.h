/*
 * The option letters the driver handles.  An argument that begins with
 * "-" and goes on with a character found neither here nor among the
 * digits is a usage error; the manual page is checked against this table.
 */
#ifndef SORVIK_DRIVER_OPTIONS_H
#define SORVIK_DRIVER_OPTIONS_H

/* b r R t T h s: settings; d k n o: built-in dictionaries; f: a dictionary
 * file; u: the seed; j: conversion threads; v: the version; U: the UTF-8
 * run (found before the walk, as the two words "--help" and "--version"
 * are; every other argument beginning with "--" is a usage error) */
static const char OPTION_LETTERS[] = "brRtThsdknofujvU";

#endif

/*
 * programs.h — the names of the twelve server programs, one per ServerType
 * (0..11): what a request's zova_program_name carries, what velmsrv and the
 * embedded server run, and what a "program.NAME" setting names.
 */
#ifndef COMMAREA_PROGRAMS_H
#define COMMAREA_PROGRAMS_H

#define SERVER_PROGRAM_COUNT 12

inline constexpr const char* apszServerProgramNames[SERVER_PROGRAM_COUNT] = {
    "ZURURAVI", "VELMAIX", "VELM400", "VELMESA", "VELMHPU", "VELMNT",
    "VUDODER",  "VELM6DB", "VELM4DB", "VELMEDB", "VELMHDB", "VELMNDB",
};

#endif /* COMMAREA_PROGRAMS_H */

/*
 * trace.cpp — the trace log "pelmic.trc". Each entry is appended whole:
 * the file is opened and closed for every entry, under hsemTrace, so that
 * entries never interleave and each is on disk when the call returns.
 */
#include "shell/pelmic.h"

#include <cstdio>

static const char* const apszDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
static const char* const apszMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

/*
 * FormatTraceDate — "Www Mmm DD HH:MM:SS YYYY", the day of the month with a
 * leading zero. English names whatever the locale; a field out of range
 * shows as "???" rather than reading outside the tables.
 */
void FormatTraceDate(const struct tm* ptm, CHAR szDate[TRACE_DATE_SIZE])
{
    const char* pszDay =
        (ptm->tm_wday >= 0 && ptm->tm_wday < 7) ? apszDayNames[ptm->tm_wday] : "???";
    const char* pszMonth =
        (ptm->tm_mon >= 0 && ptm->tm_mon < 12) ? apszMonthNames[ptm->tm_mon] : "???";

    snprintf(szDate, TRACE_DATE_SIZE, "%.3s %.3s %02u %02u:%02u:%02u %04u", pszDay, pszMonth,
             (unsigned)ptm->tm_mday % 100u, (unsigned)ptm->tm_hour % 100u,
             (unsigned)ptm->tm_min % 100u, (unsigned)ptm->tm_sec % 100u,
             (unsigned)(ptm->tm_year + 1900) % 10000u);
}

/*
 * WriteTraceEntry — appends one entry (an empty line, the source file and
 * line, the date line, the message) when tracing is on. A file that cannot
 * be opened loses the entry silently.
 */
void WriteTraceEntry(PCSZ pszMessage, PCSZ pszSourceFile, LONG lLine)
{
    FILE* pTraceFile;
    time_t tNow;
    struct tm tmNow;
    CHAR szDate[TRACE_DATE_SIZE];

    if (!fTraceEnabled) return;

    DosSemRequest(&hsemTrace, SEM_INDEFINITE_WAIT);
    pTraceFile = fopen(TRACE_FILE_NAME, "a");
    if (pTraceFile)
    {
        tNow = time(nullptr);
        localtime_r(&tNow, &tmNow);
        FormatTraceDate(&tmNow, szDate);
        fprintf(pTraceFile, "\nFile is %s  Line number is %d.\n", pszSourceFile, (int)lLine);
        fprintf(pTraceFile, "%s\n", szDate);
        fprintf(pTraceFile, "%s\n", pszMessage);
        fclose(pTraceFile);
    }
    DosSemClear(&hsemTrace);
}

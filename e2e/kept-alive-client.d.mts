/** A fetch for the serve host at `origin` over connections kept open from call to call. */
export declare function keptAliveFetch(origin: string): ((input: string | URL, init?: RequestInit) => Promise<Response>) & { close(): void };

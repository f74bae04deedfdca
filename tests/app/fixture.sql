-- Small capitation database for the end-to-end tests (tools/gen-sample-db --fixture)
SET client_encoding = 'UTF8';
DROP TABLE IF EXISTS pregledi1, osigurenici, lekari, pzo;
CREATE TABLE pregledi1 (
  red_br integer, mb char(13), pre char(20), t_ime char(15), ime char(15), lekar_s char(6), ro_s char(10),
  s_dija char(5), s_usluga char(6), vidnausluga char(1), data date, s_dija2 char(2));
CREATE TABLE osigurenici (
  mb char(13), zdr_leg varchar(12), ops_s varchar(3), zb varchar(7), clen varchar(2), pre varchar(20),
  ime varchar(15), dat_r date, mesto_r_s integer, opre varchar(20), oime varchar(15), osnov varchar(2),
  mb_o varchar(13), adresa varchar(25), mesto_s integer, telefon varchar(12), ro_s varchar(10),
  dejnost varchar(6), lekar_s char(6), br_pri varchar(8), data_pri date, br_odj varchar(8), data_odj date,
  karton varchar(6), ucen_30 boolean, ucen_70 boolean, pusac boolean, alkoholicar boolean, sostojba char(8),
  data_sost date);
CREATE TABLE lekari (lekar_s char(6), pre varchar(20), ime varchar(15), ops_s char(3), aktiven boolean);
CREATE TABLE pzo (
  naziv varchar(50), reg_broj varchar(10), mb_statistika varchar(7), adresa varchar(30), mesto varchar(20),
  dan_broj varchar(13), deponent varchar(40), ziro varchar(20), telefon varchar(15), koef_oddal_pr integer,
  ops_s varchar(3));
COPY lekari (lekar_s, pre, ime, ops_s, aktiven) FROM stdin;
L1	Trajkovski	Petar	001	t
L2	Stojanova	Lidija	001	t
L3	Georgiev	\N	001	t
L4	Nikolovski	Zoran	001	f
\.
COPY pzo (naziv, reg_broj, mb_statistika, adresa, mesto, dan_broj, deponent, ziro, telefon, koef_oddal_pr, ops_s) FROM stdin;
PZU Ordinacija Zdravje	123/2005	4056789	ul. Ilindenska 45	Skopje	4030005512345	Stopanska banka	200000012345678	02 3111 222	1	001
\.
COPY osigurenici (mb, zdr_leg, ops_s, zb, clen, pre, ime, dat_r, mesto_r_s, opre, oime, osnov, mb_o, adresa, mesto_s, telefon, ro_s, dejnost, lekar_s, br_pri, data_pri, br_odj, data_odj, karton, ucen_30, ucen_70, pusac, alkoholicar, sostojba, data_sost) FROM stdin;
2902004451237	290200445123	001	1234567	00	Petrovski	Goran	2004-02-29	400017	\N	\N	1	\N	ul. Partizanska 12	400017	02 3123 456			L1	1/2020	2020-01-15	\N	\N	K00001	f	f	f	f	AKTIVEN	2020-01-15
0103004456231	010300445623	001	1234567	00	Petrovski	Elena	2004-03-01	400017	\N	\N	1	\N	ul. Partizanska 12	400017	02 3123 456			L1	1/2020	2020-01-15	\N	\N	K00002	f	f	f	f	AKTIVEN	2020-01-15
2802999454999	280299945499	001	1234567	00	Petrovski	Marko	1999-02-28	400025	\N	\N	5	\N	ul. Partizanska 12	400025	02 3123 456			L1	1/2020	2020-01-15	\N	\N	K00003	f	f	f	f	AKTIVEN	2020-01-15
2802949455005	280294945500	001	1234567	00	Petrovski	Ana	1949-02-28	400025	\N	\N	5	\N	ul. Partizanska 12	400025	02 3123 456			L2	1/2020	2020-01-15	\N	\N	K00004	f	f	f	f	AKTIVEN	2020-01-15
2802979459994	280297945999	001	1234567	00	Petrovski	Vesna	1979-02-28	\N	\N	\N	1	\N	ul. Partizanska 12	\N	02 3123 456			L2	1/2020	2020-01-15	\N	\N	K00005	f	f	f	f	AKTIVEN	2020-01-15
2802014450005	280201445000	001	1234567	00	Petrovski	Stefan	2014-02-28	400017	\N	\N	1	\N	ul. Partizanska 12	400017	02 3123 456			L2	1/2020	2020-01-15	\N	\N	K00006	f	f	f	f	AKTIVEN	2020-01-15
2908021457000	290802145700	001	1234567	00	Petrovski	Ivana	2021-08-29	400025	\N	\N	5	\N	ul. Partizanska 12	400025	02 3123 456			L1	1/2020	2020-01-15	\N	\N	K00007	f	f	f	f	AKTIVEN	2020-01-15
2901024454007	290102445400	001	1234567	00	Petrovski	Bojan	2024-01-29	400017	\N	\N	1	\N	ul. Partizanska 12	400017	02 3123 456			L3	1/2020	2020-01-15	\N	\N	K00008	f	f	f	f	AKTIVEN	2020-01-15
\.
COPY pregledi1 (red_br, mb, pre, t_ime, ime, lekar_s, ro_s, s_dija, s_usluga, vidnausluga, data, s_dija2) FROM stdin;
1	2902004451237	Petrovski		Goran	L1		A18	101001	1	2024-02-01	0+
2	2902004451237	Petrovski		Goran	L1		J06	101001	2	2024-02-29	
3	2902004451237	Petrovski		Goran	L1		J06	101001	1	2024-03-01	
4	2902004451237	Petrovski		Goran	L1		J06	101001	3	2024-02-10	
5	0103004456231	Petrovski		Elena	L1		I10	101001	1	2024-02-02	
6	2802999454999	Petrovski		Marko	L1		K59	101001	1	2024-02-03	3
7	2802999454999	Petrovski		Marko	L1		K59	101001	1	2024-02-03	0
8	2802949455005	Petrovski		Ana	L2		Z13	101001	1	2024-02-05	
9	2802949455005	Petrovski		Ana	L2		M63	101001	1	2024-02-06	*
10	2802979459994	Petrovski		Vesna	L2		I10	101001	1	2024-02-07	
11	2802014450005	Petrovski		Stefan	L2		J06	101001	1	2024-02-08	
12	2908021457000	Petrovski		Ivana	L1		J06	101001	1	2024-02-09	
13	2901024454007	Petrovski		Bojan	L3		A09	101001	\N	2024-02-09	
\.
